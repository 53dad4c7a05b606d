export { RepairScreen } from '../repair/RepairScreen';
