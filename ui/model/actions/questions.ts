// The questions the working-tree and commit actions ask first.

import type { DialogQuestion } from '../types';
import { translate } from '../../strings';

export function revertQuestion(paths: readonly string[]): DialogQuestion {
  return {
    title: translate('changes.revertTitle'),
    message:
      paths.length === 1
        ? translate('changes.revertOne', { path: paths[0] })
        : translate('changes.revertMany', { n: paths.length }),
    confirm: translate('changes.revertFiles'),
    danger: true,
  };
}

export function discardLinesQuestion(n: number): DialogQuestion {
  return {
    title: translate('diff.discardTitle'),
    message: translate('diff.discardMessage', { n }),
    confirm: translate('diff.discardLines'),
    danger: true,
  };
}

export function untrackQuestion(n: number): DialogQuestion {
  return {
    title: translate('ignore.trackedTitle'),
    message: translate('ignore.trackedMessage', { n }),
    confirm: translate('ignore.untrack'),
  };
}

export function undoPushedQuestion(upstream: string): DialogQuestion {
  return {
    title: translate('undo.title'),
    message: translate('undo.pushed', { upstream }),
    confirm: translate('undo.confirm'),
    danger: true,
  };
}

export function hardResetQuestion(hash: string): DialogQuestion {
  return {
    title: translate('graph.hardTitle'),
    message: translate('graph.hardMessage', { hash: hash.slice(0, 8) }),
    confirm: translate('graph.hardConfirm'),
    danger: true,
  };
}

export function lfsTrackQuestion(): DialogQuestion {
  return {
    title: translate('lfs.trackTitle'),
    fields: [{ key: 'pattern', label: translate('lfs.pattern') }],
    confirm: translate('common.add'),
  };
}
