declare module 'virtual:kolvex-catalogues' {
  /** The English pair {"base": …, "mac": …} as JSON text. */
  export const english: string;
  /** For every other language of the build, its pair as JSON text. */
  export const loaders: Record<string, () => Promise<string>>;
}
