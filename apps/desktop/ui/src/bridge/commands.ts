// One wrapper per native command. Screens call these and never `invoke`
// directly, so argument names live in one place and a page opened in a plain
// browser answers from the sample data instead.

import { invoke, isDesktop, listen, type BridgeEvent, type Unlisten } from './bridge';
import { SampleJournal, type FixReply, type FixRequest, type HistoryEntry } from './journal';
import {
  NET_STEPS,
  previewKeys,
  sampleAppUpdates,
  sampleBackup,
  sampleBigFiles,
  sampleBootTimes,
  sampleDuplicates,
  sampleHardware,
  sampleHeavyApps,
  sampleNetwork,
  sampleRepairStatus,
  sampleScan,
  sampleStability,
  sampleSystemUpdates,
  sampleTopic,
  sampleUpgradeAdvice,
} from './sample';
import { PROBES, TOPIC_PROBES, type Topic, type TopicReport } from './reports';

export type { FixReply, FixRequest, HistoryEntry, FixOutcome } from './journal';
export type { Topic, TopicReport } from './reports';

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const ignore = () => null;

// ---- page-lifetime sample state -------------------------------------------

let journal = new SampleJournal();
let repair: { state: 'idle' } | { state: 'running' } | { state: 'done'; ok: boolean } = { state: 'idle' };
let repairTimer: ReturnType<typeof setTimeout> | null = null;
let deviceIdAnswer: Promise<string | null> | null = null;

/** For tests: a fresh page. */
export function resetSampleState() {
  journal = new SampleJournal();
  repair = { state: 'idle' };
  if (repairTimer) clearTimeout(repairTimer);
  repairTimer = null;
  deviceIdAnswer = null;
  topicFilter = (r) => r;
}

// The owner's standing choices are applied to every topic report before a
// screen sees it; the check-flow layer installs that filter at start.
let topicFilter: (r: TopicReport) => TopicReport = (r) => r;
export function setTopicFilter(f: (r: TopicReport) => TopicReport) {
  topicFilter = f;
}

// ---- progress commands -----------------------------------------------------

async function withProgress<T, P>(event: string, onStep: (p: P) => void, send: () => Promise<T>): Promise<T> {
  const stop: Unlisten = await listen<P>(event, (e: BridgeEvent<P>) => onStep(e.payload));
  try {
    return await send();
  } finally {
    stop();
  }
}

export type ScanReport = ReturnType<typeof sampleScan>;
export type NetworkReport = ReturnType<typeof sampleNetwork>;

export async function scan(onStep: (probe: string) => void = () => {}): Promise<ScanReport> {
  if (!isDesktop()) {
    for (const p of PROBES) {
      await wait(220);
      onStep(p);
    }
    return sampleScan();
  }
  return withProgress<ScanReport, string>('scan-step', onStep, () => invoke('scan'));
}

export async function topicCheck(topic: Topic, onStep: (probe: string) => void = () => {}): Promise<TopicReport> {
  if (!isDesktop()) {
    for (const p of TOPIC_PROBES[topic] ?? []) {
      await wait(260);
      onStep(p);
    }
    return topicFilter(sampleTopic(topic));
  }
  const report = await withProgress<TopicReport, string>('topic-step', onStep, () => invoke('topic_check', { topic }));
  return topicFilter(report);
}

export async function networkCheck(onStep: (step: string, state: string) => void = () => {}): Promise<NetworkReport> {
  if (!isDesktop()) {
    const report = sampleNetwork();
    for (const s of NET_STEPS) {
      const state = report.steps.find(([k]) => k === s)?.[1] ?? 'skipped';
      onStep(s, state);
    }
    return report;
  }
  return withProgress<NetworkReport, { step: string; state: string }>(
    'network-step',
    (p) => onStep(p?.step, p?.state),
    () => invoke('network_check'),
  );
}

// ---- checks and status -----------------------------------------------------

export const bootTimes = async () => (isDesktop() ? invoke<{ at: number; secs: number }[]>('boot_times') : sampleBootTimes());
export const printWindow = async (): Promise<void> => {
  if (isDesktop()) await invoke('print_window');
};
export async function checkDisk(): Promise<boolean> {
  if (!isDesktop()) {
    await wait(1500);
    return true;
  }
  return invoke<boolean>('check_disk');
}
export const repairStatus = async () => (isDesktop() ? invoke<ReturnType<typeof sampleRepairStatus>>('repair_status') : sampleRepairStatus());

export async function systemRepairStart(): Promise<void> {
  if (isDesktop()) {
    await invoke('system_repair_start');
    return;
  }
  repair = { state: 'running' };
  if (repairTimer) clearTimeout(repairTimer);
  repairTimer = setTimeout(() => {
    repair = { state: 'done', ok: true };
    repairTimer = null;
  }, 4000);
}
export const systemRepairState = async () => (isDesktop() ? invoke<typeof repair>('system_repair_state') : { ...repair });

export const appUpdates = async () =>
  isDesktop() ? invoke<{ id: string; name: string; version: string; available: string }[]>('app_updates') : sampleAppUpdates();
export const systemUpdates = async () => (isDesktop() ? invoke<string[]>('system_updates') : sampleSystemUpdates());
export const hardware = async () => (isDesktop() ? invoke<ReturnType<typeof sampleHardware>>('hardware') : sampleHardware());
export const heavyApps = async () => (isDesktop() ? invoke<ReturnType<typeof sampleHeavyApps>>('heavy_apps') : sampleHeavyApps());
export const backup = async () => (isDesktop() ? invoke<ReturnType<typeof sampleBackup>>('backup') : sampleBackup());
export const stability = async () =>
  isDesktop() ? invoke<ReturnType<typeof sampleStability> | null>('stability') : sampleStability();

export async function computerName(): Promise<string> {
  if (!isDesktop()) return '';
  try {
    const name = await invoke<string | null>('computer_name');
    return typeof name === 'string' ? Array.from(name).slice(0, 40).join('') : '';
  } catch {
    return '';
  }
}

/** The home folder's name ("ann"), or "" outside the shell or when unknown. */
export async function homeName(): Promise<string> {
  if (!isDesktop()) return '';
  try {
    const name = await invoke<string | null>('home_name');
    return typeof name === 'string' ? name : '';
  } catch {
    return '';
  }
}

export function deviceId(): Promise<string | null> {
  if (!isDesktop()) return Promise.resolve(null);
  if (!deviceIdAnswer) {
    deviceIdAnswer = invoke<string | null>('device_id').then(
      (id) => (typeof id === 'string' ? id : null),
      ignore,
    );
  }
  return deviceIdAnswer;
}

export async function previewFix(recipeId: string, params: Record<string, unknown>): Promise<string[] | null> {
  let keys: string[];
  if (!isDesktop()) {
    keys = previewKeys(recipeId, params ?? {});
  } else {
    try {
      keys = await invoke<string[]>('preview_fix', { recipeId, params });
    } catch {
      return null;
    }
  }
  return Array.isArray(keys) && keys.length > 0 ? keys : null;
}

export const bigFiles = async () => (isDesktop() ? invoke<ReturnType<typeof sampleBigFiles>>('big_files') : sampleBigFiles());
export const duplicates = async () =>
  isDesktop() ? invoke<ReturnType<typeof sampleDuplicates> | null>('duplicates') : sampleDuplicates();
export const duplicatesProgress = async () => (isDesktop() ? invoke<[number, number]>('duplicates_progress') : ([0, 0] as [number, number]));
export const duplicatesStop = async (): Promise<void> => {
  if (isDesktop()) await invoke('duplicates_stop');
};

// ---- fixes -----------------------------------------------------------------

export const applyFixesCommand = async (fixes: FixRequest[]): Promise<FixReply> =>
  isDesktop() ? invoke<FixReply>('apply_fixes', { fixes }) : journal.apply(fixes);
export const history = async (): Promise<HistoryEntry[]> => (isDesktop() ? invoke<HistoryEntry[]>('history') : journal.history());
export const undoFix = async (id: number): Promise<null> => {
  if (isDesktop()) return invoke<null>('undo_fix', { id });
  // A real undo takes a moment, during which its button shows it is working.
  await wait(400);
  return journal.undo(id);
};

// ---- sign-in (asked even outside the shell; a failure reads as null) -------

export async function signinListen(title: string, text: string): Promise<number | null> {
  try {
    const port = await invoke<unknown>('signin_listen', { title, text });
    return typeof port === 'number' && port > 0 ? port : null;
  } catch {
    return null;
  }
}
export async function signinCode(): Promise<string | null> {
  try {
    return await invoke<string | null>('signin_code');
  } catch {
    return null;
  }
}

// ---- voice (offered only inside the shell, so no sample answers) -----------

export interface VoiceStatus {
  model: string | null;
  turbo_bytes: number;
  small_bytes: number;
  suggested: string;
  supported: boolean;
  slow: boolean;
}
export interface VoiceLevel {
  level: number;
  ended: boolean;
  sound: boolean;
  heard: boolean;
  text: string;
}
export const voiceStatus = () => invoke<VoiceStatus>('voice_status');
export const voiceDownload = (model: string) => invoke<null>('voice_download', { model });
export const voiceDownloadProgress = () => invoke<[number, number]>('voice_download_progress');
export const voiceDownloadCancel = () => invoke<null>('voice_download_cancel');
export const voiceRemove = () => invoke<null>('voice_remove');
export const voiceMics = () => invoke<{ id: string; name: string }[]>('voice_mics');
export async function voiceStart(mic: string, gain: number, opts: { lang: string } | { test: true }): Promise<null> {
  // In a plain browser there is no microphone to reach; the settings' test
  // reports it the way the shell reports an unusable microphone.
  if (!isDesktop()) throw 'mic';
  const args = 'test' in opts ? { mic, gain, test: true } : { mic, gain, lang: opts.lang };
  return invoke<null>('voice_start', args);
}
export const voiceLevel = () => invoke<VoiceLevel>('voice_level');
export const voiceGain = (gain: number) => invoke<null>('voice_gain', { gain }).catch(ignore);
export const voiceCancel = () => invoke<null>('voice_cancel').catch(ignore);
export const voiceStop = (lang: string) => invoke<string>('voice_stop', { lang });

// ---- actions on the computer ----------------------------------------------

async function sendOrNothing(name: string, args: Record<string, unknown> = {}): Promise<void> {
  if (isDesktop()) await invoke(name, args);
}
export const openWebsite = (site: string) => sendOrNothing('open_website', { site });
export const restartComputer = () => sendOrNothing('restart_computer');
export const openSystemPage = (page: string) => sendOrNothing('open_system_page', { page });
export const restartApp = () => sendOrNothing('restart_app');
export async function defenderScan(): Promise<boolean> {
  if (!isDesktop()) {
    await wait(1500);
    return false;
  }
  return invoke<boolean>('defender_scan');
}
export const runningBrowsers = async () => (isDesktop() ? invoke<string[]>('running_browsers') : ([] as string[]));
export const wifiSignal = async () => (isDesktop() ? invoke<number | null>('wifi_signal') : 38);
export const upgradeAdvice = async () => (isDesktop() ? invoke<ReturnType<typeof sampleUpgradeAdvice>>('upgrade_advice') : sampleUpgradeAdvice());

// ---- shell: tray, notifications, updates (failures ignored) ---------------

async function quiet<T>(name: string, args: Record<string, unknown> = {}): Promise<T | null> {
  if (!isDesktop()) return null;
  try {
    return await invoke<T>(name, args);
  } catch {
    return null;
  }
}
export const trayAttention = (on: boolean, tooltip: string) => quiet<null>('tray_attention', { on, tooltip });
export const trayLabels = (open: string, quit: string, tooltip: string) => quiet<null>('tray_labels', { open, quit, tooltip });
export const macNotify = (title: string, body: string) => quiet<null>('mac_notify', { title, body });
export const macNotifyStatus = () => quiet<'allowed' | 'denied' | 'unknown'>('mac_notify_status');
export const macNotifySettings = () => quiet<null>('mac_notify_settings');
export const updateCheck = () => quiet<string>('update_check');
export const updateInstall = () => (isDesktop() ? invoke<null>('update_install') : Promise.resolve(null));
export const upgradeWatch = (on: boolean) => quiet<null>('upgrade_watch', { on });

// ---- other shell facilities -----------------------------------------------

export const autostartIsEnabled = () => quiet<boolean>('plugin:autostart|is_enabled');
export const autostartEnable = () => quiet<null>('plugin:autostart|enable');
export const autostartDisable = () => quiet<null>('plugin:autostart|disable');
export const deepLinkCurrent = () => quiet<string[] | null>('plugin:deep-link|get_current');
export const openUrl = (url: string) => sendOrNothing('plugin:opener|open_url', { url });
export const notificationPermissionGranted = () => quiet<boolean>('plugin:notification|is_permission_granted');
export const windowMinimize = () => quiet<null>('plugin:window|minimize');
export const windowToggleMaximize = () => quiet<null>('plugin:window|toggle_maximize');
export const windowClose = () => quiet<null>('plugin:window|close');
export const windowIsMaximized = () => quiet<boolean>('plugin:window|is_maximized');

/** Subscribes for the life of the caller; outside the shell nothing ever arrives. */
export async function onShellEvent<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  if (!isDesktop()) return () => {};
  try {
    return await listen<T>(event, (e) => handler(e.payload));
  } catch {
    // A shell that cannot subscribe simply sends nothing.
    return () => {};
  }
}
