import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';
import { removeShell } from './fakeBridge';
import { resetBridgeForTests } from '../bridge/bridge';
import { resetSampleState } from '../bridge/commands';

// Tests never leave the machine: a request to anywhere but this computer fails
// as an offline network would, unless the test stands in for fetch itself.
const realFetch = globalThis.fetch;
globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  const url = new URL(input instanceof Request ? input.url : String(input), 'http://127.0.0.1/');
  if (url.hostname === '127.0.0.1' || url.hostname === 'localhost') return realFetch(input, init);
  return Promise.reject(new TypeError(`no network in tests: ${url.origin}`));
};

// On a busy two-core machine a screen can take well over the default second
// to settle; a wait for something that never comes still fails.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  removeShell();
  resetBridgeForTests();
  resetSampleState();
  localStorage.clear();
});
