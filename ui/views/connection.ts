// The page's connection to the host, handed to every view through Svelte's context.

import { getContext } from 'svelte';
import type { Connection } from '../model/connect';

export const connectionKey = Symbol('ibis-connection');

export function useConnection(): Connection {
  const connection = getContext<Connection | undefined>(connectionKey);
  if (!connection) throw new Error('No host connection in context');
  return connection;
}
