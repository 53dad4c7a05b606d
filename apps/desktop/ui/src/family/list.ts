// The family's computers as the API last listed them, kept apart from the
// family client so that what only reads the list need not load the client.

import { create } from 'zustand';

export interface SharedFinding {
  id: string;
  severity: string;
  recipe: string | null;
  args: Record<string, string | number>;
}

export interface Suggestion {
  id: string;
  from: string;
  finding: string;
  recipe: string | null;
  at: string;
  state: 'waiting' | 'done' | 'declined';
}

export interface HelpRequest {
  id: string;
  state: 'open' | 'call' | 'done' | 'closed';
  text: string;
  by: string | null;
  finding: string | null;
}

export interface FamilyComputer {
  id: string;
  here: boolean;
  status: { name: string; checkedAt: string; findings: SharedFinding[] } | null;
  suggestions: Suggestion[];
  help: HelpRequest[];
  joined?: boolean;
  linked?: boolean;
  watch?: boolean;
}

/** undefined before the first fetch, null without a family. */
export const familyListStore = create<{ list: FamilyComputer[] | null | undefined }>(() => ({ list: undefined }));
