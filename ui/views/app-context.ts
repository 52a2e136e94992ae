// The application model, handed to every view through Svelte's context by the page's entry point.

import { getContext } from 'svelte';
import type { AppModel } from '../model/app.svelte';

export const appKey = Symbol('ibis-app');

export function useApp(): AppModel {
  const app = getContext<AppModel | undefined>(appKey);
  if (!app) throw new Error('No application model in context');
  return app;
}
