import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { removeShell } from './fakeBridge';
import { resetBridgeForTests } from '../bridge/bridge';
import { resetSampleState } from '../bridge/commands';

afterEach(() => {
  cleanup();
  removeShell();
  resetBridgeForTests();
  resetSampleState();
  localStorage.clear();
});
