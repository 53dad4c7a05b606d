// How the assistant reaches the product API: origin, install key and device
// header come from the account client, which hands them in at start through
// `setAssistantApi`. Until then there is no origin, so nothing is sent.

export type InstallKeyResult = 'ok' | 'offline' | 'limit' | 'error';

export interface AssistantApi {
  /** The API origin without a trailing "/", or "" when the build has none. */
  origin: () => string;
  installKey: () => string | null;
  ensureInstallKey: () => Promise<InstallKeyResult>;
  deviceHeader: () => Promise<Record<string, string>>;
}

const none: AssistantApi = {
  origin: () => '',
  installKey: () => null,
  ensureInstallKey: async () => 'ok',
  deviceHeader: async () => ({}),
};
let api: AssistantApi = none;

export function setAssistantApi(a: Partial<AssistantApi>) {
  api = { ...api, ...a };
}
export function resetAssistantApi() {
  api = none;
}
export const assistantApi = () => api;

export function apiUrl(path: string): string {
  const origin = api.origin();
  return (origin.endsWith('/') ? origin.slice(0, -1) : origin) + path;
}

export async function authHeaders(): Promise<Record<string, string>> {
  return { authorization: `Bearer ${api.installKey() ?? ''}`, ...(await api.deviceHeader().catch(() => ({}))) };
}
