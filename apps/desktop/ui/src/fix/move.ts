// Sending a card's files away: the fix goes through `applyFixes` and the done
// screen shows what happened; a failure as a whole stays on the card.

import { useRef, useState } from 'react';
import { playSound } from '../sound';
import { navStore } from '../store/nav';
import { applyFixes, type FixRequest } from './api';

export function useMove() {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const sending = useRef(false);
  const send = async (request: FixRequest, before: () => void = () => {}) => {
    if (sending.current) return;
    sending.current = true;
    setBusy(true);
    setFailed(false);
    try {
      before();
      const reply = await applyFixes([request]);
      navStore.getState().showDone(reply);
    } catch {
      playSound('error');
      setFailed(true);
    } finally {
      sending.current = false;
      setBusy(false);
    }
  };
  return { busy, failed, send };
}
