/**
 * Plural texts whose number arrives under a name of its own rather than
 * `count`: the native core names a finding's numbers by what they are (days,
 * seconds, apps chosen), and the done screen counts what went through. The
 * plural form of these keys follows that value, whatever `count` a caller
 * also passes (a finding's title is handed its `count` or 1).
 */
export const COUNTED_BY: ReadonlyMap<string, string> = new Map([
  ['finding.restart_needed.body', 'uptime_days'],
  ['finding.updates_old.title', 'days'],
  ['finding.updates_old.body', 'days'],
  ['finding.antivirus_outdated.body', 'days'],
  ['finding.startup_many.action', 'selected'],
  ['finding.startup_many.title_slow', 'secs'],
  ['upgrade.main.watching', 'days_left'],
  ['done.title_some', 'ok'],
]);
