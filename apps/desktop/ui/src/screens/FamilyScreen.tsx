// Still a heading with the way back; the screen's content comes next.
import { Titled } from './Placeholders';

export const FamilyScreen = () => <Titled titleKey="family.title" />;
