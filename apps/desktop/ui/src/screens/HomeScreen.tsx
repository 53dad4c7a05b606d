// The start screen in its first form: the check button and the three topic
// checks. The area overview and tiles grow around these.

import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { Button, Card, TopicBadge } from '../ui/widgets';

const TOPICS = ['slow', 'disk', 'adware'] as const;

export function HomeScreen() {
  const t = useT();
  const nav = navStore.getState();
  return (
    <div className="home">
      <h1>{t('home.title')}</h1>
      <p className="lead">{t('home.lead')}</p>
      <div className="row">
        <Button size="lg" onClick={() => nav.check('all')}>
          {t('home.check')}
        </Button>
      </div>
      <div className="tiles">
        {TOPICS.map((topic) => (
          <button key={topic} type="button" className="tile" onClick={() => nav.check(topic)}>
            <TopicBadge topic={topic} />
            <span className="tile-title">{t(`home.tiles.${topic}.title`)}</span>
            <span className="hint">{t(`home.tiles.${topic}.body`)}</span>
          </button>
        ))}
      </div>
      <Card title={t('home.ask.title')}>
        <Button variant="secondary" onClick={() => nav.go('assistant')}>
          {t('home.ask.label')}
        </Button>
      </Card>
    </div>
  );
}
