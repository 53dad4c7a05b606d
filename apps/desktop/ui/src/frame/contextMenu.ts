/** The context menu only where text is edited. */
export function blockContextMenu(e: MouseEvent) {
  const el = e.target instanceof Element ? e.target : null;
  if (el?.closest('input, textarea, [contenteditable=""], [contenteditable="true"]')) return;
  e.preventDefault();
}
