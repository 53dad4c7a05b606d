// Still a heading with the way back; the screen's content comes next.
import { Titled } from './Placeholders';

export const HistoryScreen = () => <Titled titleKey="history.title" back={false} />;
