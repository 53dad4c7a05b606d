// The account's and the family's work for the life of the page: the product
// API handed to the assistant, the account refresh, and the family's own
// background work.

import { useEffect } from 'react';
import { setAssistantApi } from '../assistant/api';
import { apiOrigin, deviceHeader, ensureInstallKey, installKey } from '../api/client';
import { startFamilyBackground } from '../family/background';
import { startAccountRefresh } from './account';

export function startAccountServices(): () => void {
  setAssistantApi({ origin: apiOrigin, installKey, ensureInstallKey, deviceHeader });
  const stopRefresh = startAccountRefresh();
  const stopFamily = startFamilyBackground();
  return () => {
    stopRefresh();
    stopFamily();
  };
}

export function useAccountServices() {
  useEffect(() => startAccountServices(), []);
}
