export { AssistantScreen } from '../assistant/AssistantScreen';
