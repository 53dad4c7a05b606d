import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { MicTest } from './micTest';
import { VoiceInput } from './voiceInput';

/** The chat's voice input for the given language; `onText` gets recognised words. */
export function useVoiceInput(lang: string, onText: (text: string) => void) {
  const langRef = useRef(lang);
  const textRef = useRef(onText);
  langRef.current = lang;
  textRef.current = onText;
  const [ctl] = useState(
    () =>
      new VoiceInput(
        () => langRef.current,
        (t) => textRef.current(t),
      ),
  );
  useEffect(() => {
    ctl.reopen();
    return () => ctl.close();
  }, [ctl]);
  const state = useSyncExternalStore(ctl.subscribe, ctl.snapshot);
  return { ...state, ctl };
}

/** The settings' microphone test; leaving the screen cancels it. */
export function useMicTest(mic: string, gain: number) {
  const [ctl] = useState(() => new MicTest());
  useEffect(() => {
    ctl.reopen();
    return () => ctl.close();
  }, [ctl]);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else ctl.gain(gain);
  }, [ctl, gain]);
  const state = useSyncExternalStore(ctl.subscribe, ctl.snapshot);
  return { ...state, press: () => void ctl.press(mic, gain) };
}
