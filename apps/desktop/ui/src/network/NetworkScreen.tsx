import { useCallback, useEffect, useRef, useState } from 'react';
import { restartComputer, type NetworkReport } from '../bridge/commands';
import { record } from '../checks/health';
import { applyFixesService, runNetworkCheck } from '../checks/run';
import { useT } from '../i18n/useT';
import { OpenPage } from '../topic/common';
import { BackButton, Button, Card, RestartConfirm, StepList, Waiting, type StepState } from '../ui/widgets';
import { announce } from '../ui/question';
import { SpeedCard } from './SpeedCard';
import { NET_STEP_IDS, buttonFirstFixes, fixNotice, networkPlan, restartAfterRecipes, type LastFix } from './plan';

const STEP_STATES: readonly string[] = ['busy', 'ok', 'failed', 'skipped'];

/** Applies one network fix; anything but an ok first outcome counts as not ok. */
export async function applyNetworkFix(problem: string | null, recipe: string): Promise<boolean> {
  try {
    const reply = await applyFixesService([{ finding_id: `network_${problem ?? ''}`, recipe_id: recipe, params: {} }]);
    return reply?.outcomes?.[0]?.ok === true;
  } catch {
    return false;
  }
}

export function NetworkScreen() {
  const t = useT();
  const [steps, setSteps] = useState<Record<string, string>>({});
  const [report, setReport] = useState<NetworkReport | null>(null);
  const [error, setError] = useState(false);
  const [last, setLast] = useState<LastFix | null>(null);
  const [fixing, setFixing] = useState(false);
  const [confirmReset, setConfirmReset] = useState(false);
  const run = useRef(0);

  const diagnose = useCallback((lastFix: LastFix | null) => {
    // Each run numbers its events: a superseded run or a closed screen changes nothing.
    const id = ++run.current;
    setSteps({});
    setReport(null);
    setError(false);
    setLast(lastFix);
    setConfirmReset(false);
    runNetworkCheck((step, state) => {
      if (run.current === id) setSteps((s) => ({ ...s, [step]: state }));
    }).then(
      (r) => {
        if (run.current !== id) return;
        if (!r.demo) record('internet', r.problem == null ? 'ok' : 'warn');
        setReport(r);
      },
      () => run.current === id && setError(true),
    );
  }, []);

  useEffect(() => {
    diagnose(null);
    return () => {
      run.current++;
    };
  }, [diagnose]);

  const problem = report?.problem ?? null;
  const plan = report ? networkPlan(report, last) : null;

  const applyFix = async (recipe: string) => {
    if (recipe === 'reset_network' && !confirmReset) {
      setConfirmReset(true);
      // The button stays where it is; its warning appears beside it unseen by a screen reader.
      announce(t('network.fix.reset_network_confirm'));
      return;
    }
    setFixing(true);
    const ok = await applyNetworkFix(problem, recipe);
    setFixing(false);
    diagnose({ recipe, ok });
  };

  const rows = NET_STEP_IDS.map((step) => {
    const state = (STEP_STATES.includes(steps[step]) ? steps[step] : 'busy') as StepState;
    return {
      id: step,
      label: t(state === 'failed' ? `network.step_failed.${step}` : `network.step.${step}`),
      state,
      stateText: t(`network.state.${state}`),
    };
  });

  return (
    <div className="network-screen">
      <BackButton />
      <h1>{t('network.title')}</h1>
      <p className="lead">{t('network.lead')}</p>
      <div className="columns">
        <div className="main-column">
          {!report && !error && (
            <Card title={t('network.wait.title')}>
              <Waiting text={t('network.wait.body')} />
            </Card>
          )}
          {error && <Card tone="error">{t('results.error')}</Card>}
          {report?.demo && <p className="hint">{t('results.demo')}</p>}
          {report && last && (
            <Card tone={last.ok ? 'info' : 'warn'} className="fix-notice">
              <p role="status">{t(fixNotice(last, problem, plan?.next ?? null))}</p>
              {last.ok && restartAfterRecipes.includes(last.recipe) && <RestartConfirm onRestart={() => void restartComputer().catch(() => {})} />}
            </Card>
          )}
          {report && plan && (
            <Card tone={problem ? 'warn' : 'ok'} title={t(problem ? `network.problem.${problem}.title` : 'network.ok.title')}>
              <p>{t(problem ? `network.problem.${problem}.body` : 'network.ok.body')}</p>
              {problem && (
                <>
                  <h3>{t(plan.fix && buttonFirstFixes.includes(plan.fix) ? 'network.button_first' : 'network.what_to_do')}</h3>
                  <ol className="advice">
                    {Array.from({ length: plan.steps }, (_, i) => (
                      <li key={i}>{t(`network.problem.${plan.advice}.step${i + 1}`)}</li>
                    ))}
                  </ol>
                </>
              )}
              {report.vpn_active && <p className="hint">{t('network.vpn')}</p>}
              {plan.fix && recipeConfirm(plan.fix, confirmReset) && (
                <p className="tone-warn" id="reset-network-warning">
                  {t('network.fix.reset_network_confirm')}
                </p>
              )}
              <div className="row">
                {plan.fix && (
                  <Button
                    busy={fixing}
                    disabled={fixing}
                    aria-describedby={recipeConfirm(plan.fix, confirmReset) ? 'reset-network-warning' : undefined}
                    onClick={() => void applyFix(plan.fix!)}
                  >
                    {t(fixing ? 'results.fixing' : `network.fix.${plan.fix}`)}
                  </Button>
                )}
                {!plan.fix && plan.page === 'wifi_sign_in' && <OpenPage page={plan.page} variant="primary" />}
                <Button variant="secondary" disabled={fixing} onClick={() => diagnose(null)}>
                  {t('network.again')}
                </Button>
                {!plan.fix && plan.page && plan.page !== 'wifi_sign_in' && <OpenPage page={plan.page} />}
              </div>
            </Card>
          )}
          {report && !problem && <SpeedCard />}
        </div>
        <Card title={t('topic.all.summary')} className="side-column">
          <StepList steps={rows} live />
        </Card>
      </div>
    </div>
  );
}

const recipeConfirm = (fix: string, asked: boolean) => fix === 'reset_network' && asked;
