// What the network screen offers for the problem the diagnosis found: one fix
// at a time, the next stronger one only after a fix that worked but left the
// problem in place.

import type { NetworkReport } from '../bridge/commands';
import { isMac } from '../platform';

export const NET_STEP_IDS = ['adapter', 'connection', 'address', 'router', 'names', 'internet'] as const;

export const networkFirstFixes: Record<string, string> = { dns_broken: 'flush_dns', proxy: 'clear_proxy' };
export const networkAdminFixes: Record<string, string> = {
  adapter_disabled: 'turn_on_adapter',
  no_address: 'renew_ip',
  router_unreachable: 'restart_adapter',
};

export interface NextFix {
  problem: string;
  fix: string;
  notice: string;
}
export function networkNextFix(mac = isMac()): Record<string, NextFix> {
  const table: Record<string, NextFix> = {
    flush_dns: { problem: 'dns_broken', fix: 'use_public_dns', notice: 'network.fix.flush_dns_try_public' },
    renew_ip: { problem: 'no_address', fix: 'restart_adapter', notice: 'network.fix.renew_ip_try_restart' },
  };
  if (!mac) table.use_public_dns = { problem: 'dns_broken', fix: 'reset_network', notice: 'network.fix.use_public_dns_try_reset' };
  return table;
}

export const networkPages: Record<string, string> = {
  no_adapter: 'network_settings',
  adapter_off: 'network_settings',
  adapter_disabled: 'network_settings',
  not_connected: 'network_settings',
  proxy: 'proxy_settings',
  captive_portal: 'wifi_sign_in',
};

export const networkStepCounts: Record<string, number> = {
  no_adapter: 2,
  adapter_off: 2,
  adapter_disabled: 2,
  not_connected: 2,
  no_address: 3,
  router_unreachable: 3,
  dns_broken: 2,
  proxy: 2,
  no_internet: 3,
  captive_portal: 2,
};

export const buttonFirstFixes = ['turn_on_adapter', 'renew_ip', 'use_public_dns', 'restart_adapter', 'reset_network'];
export { restartAfterRecipes } from '../fix/api';

export interface LastFix {
  recipe: string;
  ok: boolean;
}

export interface NetworkPlan {
  next: NextFix | null;
  fix: string | null;
  advice: string | null;
  page: string | null;
  steps: number;
}

type PlanInput = Pick<NetworkReport, 'problem' | 'admin_helper'>;

export function networkPlan(report: PlanInput, last: LastFix | null, mac = isMac()): NetworkPlan {
  const problem = report.problem ?? null;
  const admin = report.admin_helper === true;
  const entry = last && last.ok && admin ? networkNextFix(mac)[last.recipe] : undefined;
  const next = entry && entry.problem === problem ? entry : null;
  let fix: string | null = null;
  if (next) fix = next.fix;
  else if (problem) fix = networkFirstFixes[problem] ?? (admin ? networkAdminFixes[problem] : undefined) ?? null;
  // The single public-DNS line only fits when public DNS is what comes next;
  // after renew_ip or use_public_dns it would advise the wrong thing.
  const dnsNext = next?.fix === 'use_public_dns';
  const advice = dnsNext ? 'dns_public' : problem;
  const page = problem && !fix ? networkPages[problem] ?? null : null;
  const steps = dnsNext ? 1 : problem ? networkStepCounts[problem] ?? 0 : 0;
  return { next, fix, advice, page, steps };
}

/** The notice after a fix, given the diagnosis that followed it. */
export function fixNotice(last: LastFix, problem: string | null, next: NextFix | null): string {
  if (!last.ok) return 'network.fix.failed';
  if (!problem) return `network.fix.${last.recipe}_helped`;
  if (next) return next.notice;
  return `network.fix.${last.recipe}_not_helped`;
}
