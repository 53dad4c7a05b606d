// The world an assistant test starts from: the Assistant screen open over a
// sample check, no conversations, no evidence to gather, and a product API
// with a key. The test stubs `fetch` itself.

import { sampleScan } from '../bridge/sample';
import { initialNav, navStore } from '../store/nav';
import { resetDrafts } from '../store/drafts';
import { reloadPrefs } from '../store/prefs';
import { resetAssistantApi, setAssistantApi } from './api';
import { chatsStore } from './chats';
import { resetEvidenceSources, setEvidenceSources } from './evidence';
import { resetChatSession } from './session';

export function freshAssistantWorld() {
  reloadPrefs();
  navStore.setState({ ...initialNav(), screen: 'assistant', report: sampleScan() });
  chatsStore.getState().set({ chats: [] });
  resetDrafts();
  resetChatSession();
  setEvidenceSources({ stability: async () => null, bootChange: async () => null, diskTrend: async () => null });
  setAssistantApi({ origin: () => 'https://api.example.test', installKey: () => 'KEY' });
}

export function leaveAssistantWorld() {
  resetAssistantApi();
  resetEvidenceSources();
}
