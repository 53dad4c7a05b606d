// What a round of fixes did, one row per fix.
import { changeText } from '../i18n';
import { useT } from '../i18n/useT';
import { navStore } from '../store/nav';
import { Button, Card, ChangeRow } from '../ui/widgets';

export function DoneScreen() {
  const t = useT();
  const outcomes = navStore((s) => s.outcomes);
  const ok = outcomes.filter((o) => o.ok).length;
  const title = ok === outcomes.length && ok > 0 ? 'done.title_all' : ok > 0 ? 'done.title_some' : 'done.title_none';
  return (
    <div>
      <h1>{t(title, { ok, total: outcomes.length })}</h1>
      <Card>
        {outcomes.map((o, i) => (
          <ChangeRow
            key={i}
            tone={o.ok ? 'ok' : 'failed'}
            title={t(`recipe.${o.recipe_id}.history`, { freed: o.freed_bytes ?? 0 })}
            body={o.changed.length > 0 ? changeText(o.changed) : t('done.nothing_changed')}
          />
        ))}
        <Button onClick={() => navStore.getState().go('home')}>{t('done.home')}</Button>
      </Card>
    </div>
  );
}
