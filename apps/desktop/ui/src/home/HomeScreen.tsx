import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { healthStore, seen } from '../checks/health';
import { IncomingSuggestionCard } from '../family/offers';
import { currentLanguage } from '../i18n';
import { useT } from '../i18n/useT';
import { useDraft } from '../store/drafts';
import { loadScreen } from '../frame/screenParts';
import { navStore } from '../store/nav';
import { AskForm } from '../ui/AskForm';
import { Button } from '../ui/widgets';
import { fittingItems, homeTileStatus, homeTiles, homeView, statusLine, tileLine, type HeroItem } from './model';
import { Tile, TileTip, useTileTip } from './tiles';

/** Where a home tile or hero item leads. */
export function openHomeTile(id: string) {
  const nav = navStore.getState();
  if (id !== 'fixes') seen(id);
  if (id === 'internet') nav.go('network');
  else if (id === 'slow' || id === 'disk' || id === 'adware') nav.check(id);
  else nav.openRepair(id);
}

function HeroList({ items }: { items: HeroItem[] }) {
  const t = useT();
  const list = useRef<HTMLUListElement>(null);
  const key = items.map((i) => `${i.id}:${i.state}:${i.fresh}:${i.line}`).join('|');
  const [fit, setFit] = useState<{ key: string; n: number } | null>(null);
  useLayoutEffect(() => {
    const el = list.current;
    if (!el || fit?.key === key) return;
    const room = el.clientHeight;
    const top = el.getBoundingClientRect().top;
    const bottoms = Array.from(el.children).map((c) => c.getBoundingClientRect().bottom - top);
    // Without a layout (a page not shown yet) everything counts as fitting.
    setFit({ key, n: room > 0 ? fittingItems(bottoms, room) : items.length });
  }, [key, fit, items.length]);
  // A resized window measures again from the full list.
  useEffect(() => {
    const again = () => setFit(null);
    window.addEventListener('resize', again);
    return () => window.removeEventListener('resize', again);
  }, []);
  const shown = fit?.key === key ? fit.n : items.length;
  const more = items.length - shown;
  return (
    <>
      <ul className="hero-list" ref={list}>
        {items.slice(0, shown).map((item) => (
          <li key={item.id}>
            <button type="button" className={`hero-item state-${item.state}`} onClick={() => openHomeTile(item.id)}>
              <span className={`dot dot-${item.state}`} aria-hidden="true" />
              <span className="hero-title">{t(`home.tiles.${item.id}.title`)}</span>
              {item.fresh ? <span className="chip tone-info">{t('home.hero.new')}</span> : <span />}
              {item.line !== '' && <span className="hero-line">{item.line}</span>}
            </button>
          </li>
        ))}
      </ul>
      {more > 0 && <p className="hint">{t('home.hero.more', { count: more })}</p>}
    </>
  );
}

/** The home question box's text, kept while the owner is elsewhere; sending empties the box. */
export const HOME_ASK_DRAFT = 'home.ask';

/**
 * Hands the question to the assistant once its screen is read, so the
 * screen opens at once and takes focus in the conversation: opened before,
 * it would leave focus on nothing while its part is read.
 */
async function askAssistant(question: string) {
  await loadScreen('assistant').catch(() => undefined);
  navStore.getState().ask(question);
}

function HomeAsk() {
  const t = useT();
  const [text, setText] = useDraft(HOME_ASK_DRAFT);
  return (
    <section className="card home-ask">
      <h2 className="card-title">{t('home.ask.title')}</h2>
      <AskForm images={false} placeholder={t('home.ask.placeholder')} text={text} onText={setText} onSend={(question) => void askAssistant(question)} />
    </section>
  );
}

export function HomeScreen() {
  const t = useT();
  const areas = healthStore((s) => s.areas);
  const lastCheck = navStore((s) => s.lastCheck);
  const [now] = useState(() => Date.now());
  const view = useMemo(() => homeView(areas, lastCheck, now), [areas, lastCheck, now]);
  const { tip, bind, hide } = useTileTip();
  let index = 0;
  return (
    <div className="home">
      <IncomingSuggestionCard />
      <section className="home-hero">
        <p className="status-line">{statusLine(lastCheck, now, currentLanguage())}</p>
        <h1>{t(view.title)}</h1>
        {view.recent && view.items.length > 0 ? <HeroList items={view.items} /> : <p className="lead">{view.lead}</p>}
        <div className="row">
          <Button size="lg" onClick={() => navStore.getState().check('all')}>
            {t('home.check')}
          </Button>
        </div>
      </section>
      {homeTiles.map(({ group, tiles }) => (
        <section key={group} aria-labelledby={`home-group-${group}`}>
          <h2 className="home-group" id={`home-group-${group}`}>
            {t(`home.groups.${group}`)}
          </h2>
          <div className="tiles">
            {tiles.map((tile) => {
              const status = homeTileStatus(areas, tile.id, now);
              return (
                <Tile
                  key={tile.id}
                  index={index++}
                  icon={tile.icon}
                  hue={tile.hue}
                  motion={tile.motion}
                  status={status}
                  title={t(`home.tiles.${tile.id}.title`)}
                  line={tileLine(areas, tile.id, status)}
                  tip={t(`home.tiles.${tile.id}.body`)}
                  bind={bind}
                  onClick={() => {
                    hide();
                    openHomeTile(tile.id);
                  }}
                />
              );
            })}
          </div>
        </section>
      ))}
      <TileTip tip={tip} />
      <HomeAsk />
    </div>
  );
}
