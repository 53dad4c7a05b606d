// Everything Kolvex changed, with its undo.
export { HistoryView as HistoryScreen } from '../fix';
