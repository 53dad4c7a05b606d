export { FamilyScreen } from '../family/FamilyScreen';
