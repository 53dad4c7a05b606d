// The shape of what the check engine answers: its probes, findings and topic
// report. The sample data and every screen read them through these types.

export type Topic = 'disk' | 'slow' | 'adware' | 'all';
export const PROBES = ['disk', 'startup', 'updates', 'security', 'uptime', 'browsers'] as const;
export type Probe = (typeof PROBES)[number];

export const TOPIC_PROBES: Record<Topic, Probe[]> = {
  disk: ['disk'],
  slow: ['startup', 'uptime', 'updates', 'disk'],
  adware: ['security', 'browsers'],
  all: [...PROBES],
};

export interface Finding {
  id: string;
  severity: 'suggestion' | 'slows_pc' | 'security' | 'urgent';
  title_key: string;
  body_key: string;
  args: Record<string, unknown>;
  recipe_id: string | null;
  params: Record<string, unknown>;
}

export interface StartupEntry {
  id: string;
  name: string;
  publisher: string | null;
  enabled: boolean;
  class: 'essential' | 'candidate' | 'unknown';
  description: Record<string, string> | null;
  can_change: boolean;
}

export interface BrowserExtension {
  id: string;
  name: string;
  enabled: boolean;
  from_store: boolean;
  all_sites: boolean;
  by_other_program: boolean;
}

export interface BrowserProfile {
  browser: string;
  extensions: BrowserExtension[];
  search_host: string | null;
  profile: string;
  notify_sites: string[];
  limited: boolean;
}

export interface AppEntry {
  id: string;
  name: string;
  publisher: string | null;
  days_ago: number | null;
}

export interface TopicReport {
  topic: Topic;
  findings: Finding[];
  system_drive: { letter: string; total_bytes: number; free_bytes: number; is_system: boolean } | null;
  cleanable: [string, { bytes: number; files: number }][];
  startup: StartupEntry[];
  uptime_days: number | null;
  security: { defender_enabled: boolean; realtime_protection: boolean; definitions_age_days: number | null; other_antivirus: string[] } | null;
  browsers: BrowserProfile[];
  recent_apps: AppEntry[];
  new_apps: AppEntry[];
  defender_scan: boolean;
  fine: string[];
  demo: boolean;
}
