// The sign-in panel: provider buttons and the e-mail field first, then either
// "finish in your browser" (polling the loopback code) or the code from the
// e-mail.

import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useT } from '../i18n/useT';
import { t as translate } from '../i18n';
import { countEvent } from '../usage';
import { openLink } from '../api/client';
import { announce } from '../ui/question';
import { Button, Waiting } from '../ui/widgets';
import '../family/family.css';
import {
  accountStore,
  claimSignin,
  confirmSigninCode,
  listenSignin,
  sendSigninEmail,
  startSignin,
  type Provider,
} from './account';

export const POLL_MS = 4_000;
export const POLL_FOR_MS = 1_800_000;
const BROWSER_PROVIDERS: Provider[] = ['google', 'microsoft', 'apple'];
const CODE_MAX = 7;

type Step = 'email' | 'browser' | 'sent';

export function SignInFlow({
  purpose,
  onDone,
  onBack,
  pollMs = POLL_MS,
}: {
  purpose: 'signin' | 'link';
  onDone: () => void;
  onBack: () => void;
  pollMs?: number;
}) {
  const t = useT();
  const methods = useStore(accountStore, (s) => s.methods);
  const [step, setStep] = useState<Step>('email');
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const link = purpose === 'link';
  const sfx = link ? '_link' : '';
  const emailId = useId();
  const codeId = useId();
  const done = useRef(onDone);
  done.current = onDone;
  // Each e-mail that went out, and whether the code field is to take focus.
  const [sends, setSends] = useState(0);
  const codeField = useRef<HTMLInputElement>(null);
  const toCode = useRef(false);

  // The e-mail went out: the step that asks for its code replaces the form
  // and the pressed button with it, so focus goes to the code field, where
  // the owner goes on, and what happened is said once (the field's label
  // does not say it). Sent again, it is only said.
  useLayoutEffect(() => {
    if (sends === 0) return;
    if (toCode.current) codeField.current?.focus();
    toCode.current = false;
    announce(translate('signin.sent', { email: email.trim() }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sends]);

  // The provider button pressed, and the step last drawn. The browser step
  // replaces the form and the pressed button: focus goes to the step's
  // heading, which names it, and what to do there is said once. Back (or
  // a sign-in that came to nothing) puts focus on the button pressed.
  const pressed = useRef<Provider | null>(null);
  const providerButtons = useRef(new Map<Provider, HTMLButtonElement | null>());
  const stepTitle = useRef<HTMLHeadingElement>(null);
  const drawn = useRef<Step>(step);
  useLayoutEffect(() => {
    const was = drawn.current;
    drawn.current = step;
    if (was === step) return;
    if (step === 'browser') {
      stepTitle.current?.focus();
      announce(translate('signin.browser'));
    } else if (was === 'browser' && step === 'email' && pressed.current) {
      providerButtons.current.get(pressed.current)?.focus();
    }
  }, [step]);

  // Polls the loopback code while the browser page is open; stops on any
  // answer but "waiting", after half an hour, or when the state is left.
  useEffect(() => {
    if (step !== 'browser') return;
    let stopped = false;
    let inFlight = false;
    const started = Date.now();
    const timer = setInterval(async () => {
      if (stopped || inFlight) return;
      if (Date.now() - started >= POLL_FOR_MS) {
        stopped = true;
        clearInterval(timer);
        return;
      }
      inFlight = true;
      const r = await claimSignin();
      inFlight = false;
      if (stopped || r === 'waiting') return;
      stopped = true;
      clearInterval(timer);
      if (r === 'ok') done.current();
      else {
        setProblem(r);
        setStep('email');
      }
    }, pollMs);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [step, pollMs]);

  const provider = async (p: Provider) => {
    pressed.current = p;
    setProblem(null);
    setBusy(true);
    try {
      countEvent('signin_start', link ? `${p}_add` : p);
      const port = await listenSignin(translate('signin.page_title'), translate('signin.page'));
      if (port === null) {
        setProblem('not_ready');
        return;
      }
      const r = await startSignin(p, port, link);
      if ('error' in r) {
        setProblem(r.error === 'offline' ? 'offline' : 'not_ready');
        return;
      }
      await openLink(r.url);
      setStep('browser');
    } finally {
      setBusy(false);
    }
  };

  const send = async () => {
    setProblem(null);
    setBusy(true);
    try {
      countEvent('signin_start', link ? 'email_add' : 'email');
      const r = await sendSigninEmail(email, link);
      if (r === 'ok') {
        setCode('');
        toCode.current = step !== 'sent';
        setStep('sent');
        setSends((n) => n + 1);
      } else setProblem(r);
    } finally {
      setBusy(false);
    }
  };

  const confirm = async () => {
    setProblem(null);
    setBusy(true);
    try {
      const r = await confirmSigninCode(code);
      if (r === 'ok') done.current();
      else setProblem(r);
    } finally {
      setBusy(false);
    }
  };

  const problemLine = problem && (
    <p className="error" role="alert">
      {t(`signin.problem.${problem}`)}
    </p>
  );

  if (step === 'browser') {
    return (
      <div className="signin-flow">
        <h2 ref={stepTitle} tabIndex={-1}>
          {t('signin.browser_title')}
        </h2>
        <Waiting text={t('signin.browser')} />
        <div className="row">
          <Button variant="secondary" onClick={() => setStep('email')}>
            {t('signin.back')}
          </Button>
        </div>
      </div>
    );
  }

  if (step === 'sent') {
    const digits = code.replace(/\D/g, '');
    return (
      <div className="signin-flow">
        <h2>{t('signin.sent_title')}</h2>
        <p>{t('signin.sent', { email: email.trim() })}</p>
        <label htmlFor={codeId}>{t('signin.code')}</label>
        <input
          ref={codeField}
          id={codeId}
          value={code}
          maxLength={CODE_MAX}
          inputMode="numeric"
          autoComplete="one-time-code"
          onChange={(e) => setCode(e.target.value.slice(0, CODE_MAX))}
        />
        <p className="hint">{t('signin.sent_hint')}</p>
        {problemLine}
        <div className="row">
          <Button variant="ghost" disabled={busy} onClick={() => { setProblem(null); setStep('email'); }}>
            {t('signin.other_email')}
          </Button>
          <Button variant="secondary" disabled={busy} onClick={send}>
            {t('signin.again')}
          </Button>
          <Button disabled={busy || !/^\d{6}$/.test(digits)} busy={busy} onClick={confirm}>
            {t('signin.confirm')}
          </Button>
        </div>
      </div>
    );
  }

  const shown = (p: Provider) => methods === null || methods.includes(p);
  const none = methods !== null && methods.length === 0;
  return (
    <div className="signin-flow">
      <h2>{t(`signin.title${sfx}`)}</h2>
      <p className="hint">{t(`signin.hint${sfx}`)}</p>
      {none ? (
        <p>{t('signin.soon')}</p>
      ) : (
        <>
          <div className="row">
            {BROWSER_PROVIDERS.filter(shown).map((p) => (
              <Button
                key={p}
                ref={(el: HTMLButtonElement | null) => {
                  providerButtons.current.set(p, el);
                }}
                variant="secondary"
                disabled={busy}
                onClick={() => provider(p)}
              >
                {t(`signin.${p}`)}
              </Button>
            ))}
          </div>
          {shown('email') && (
            <>
              <label htmlFor={emailId}>{t(`signin.email${sfx}`)}</label>
              <input id={emailId} type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
              <p className="hint">{t('signin.email_hint')}</p>
            </>
          )}
        </>
      )}
      {problemLine}
      <div className="row">
        <Button variant="ghost" disabled={busy} onClick={onBack}>
          {t('signin.back')}
        </Button>
        {!none && shown('email') && (
          <Button disabled={busy || !email.includes('@')} busy={busy} onClick={send}>
            {t('signin.send')}
          </Button>
        )}
      </div>
    </div>
  );
}
