// Imported first by the entry point: the older storage keys must be carried
// over before any store reads local storage.
import { storageMigration } from './store/migration';

storageMigration();
