export { NetworkScreen } from '../network/NetworkScreen';
