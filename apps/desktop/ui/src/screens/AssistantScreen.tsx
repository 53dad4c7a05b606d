// Still a heading with the way back; the screen's content comes next.
import { Titled } from './Placeholders';

export const AssistantScreen = () => <Titled titleKey="assistant.title" back={false} />;
