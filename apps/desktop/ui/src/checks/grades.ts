// The grade of each area a full check adds beyond the check engine's probes.
// A grade that cannot be had is null.

export type ExtraArea = 'internet' | 'devices' | 'app_updates' | 'hardware' | 'stability' | 'backup' | 'copies';
export interface ExtraGrade {
  result: 'ok' | 'warn' | 'bad';
  say: string;
  args?: Record<string, unknown>;
}
export type Extras = Partial<Record<ExtraArea, ExtraGrade | null>>;
