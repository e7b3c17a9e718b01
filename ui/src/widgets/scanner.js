// The camera code scanner of code fields.
import { state } from '../core/bridge.js';
import { errorText } from '../core/format.js';

const CODE_FORMATS = ['qr_code', 'code_128', 'code_39', 'code_93', 'ean_13', 'ean_8', 'upc_a', 'upc_e'];
const CAMERA_UNAVAILABLE = 'الكاميرا غير متاحة في هذا الجهاز؛ استخدم قارئ QR/الباركود الموصول أو أدخل الرمز يدوياً.';

// A detector of the code formats this device reads and the camera's stream; null when the
// session stopped meanwhile.
async function openCamera(Detector, current) {
  const supported = await Detector.getSupportedFormats();
  if (current.stopped) return null;
  const formats = CODE_FORMATS.filter((format) => supported.includes(format));
  if (formats.length === 0) throw new Error('لا توجد صيغ QR أو باركود مدعومة في هذا الجهاز.');
  const detector = new Detector({ formats });
  const stream = await navigator.mediaDevices.getUserMedia({ audio: false, video: { facingMode: { ideal: 'environment' } } });
  if (current.stopped) {
    stream.getTracks().forEach((track) => track.stop());
    return null;
  }
  return { detector, stream };
}

// Reads the video frame by frame, one detection at a time, until the session stops: `found`
// gets the first code read, `failed` a detection's error.
function detectCodes(current, video, detector, found, failed) {
  let detecting = false;
  const tick = () => {
    if (current.stopped) return;
    current.frame = requestAnimationFrame(tick);
    if (detecting || video.readyState < 2) return;
    detecting = true;
    detector.detect(video).then(
      (results) => {
        detecting = false;
        if (current.stopped) return;
        const code = String(results?.[0]?.rawValue ?? '').trim();
        if (code) found(code);
      },
      (error) => {
        detecting = false;
        if (!current.stopped) failed(error);
      },
    );
  };
  current.frame = requestAnimationFrame(tick);
}

// Gives the code field `input` a camera scanner: `toggle` opens and closes `panel`, which holds the
// camera's `video`, the `message` line and an optional `stopButton`. `onCode` (optional) gets each
// code read by the camera or entered with Enter. Returns the function that stops the camera.
export function attachBarcodeScanner({ input, panel, video, message, toggle, stopButton, onCode }) {
  let session = null;

  const stop = () => {
    if (session) {
      session.stopped = true;
      if (session.frame !== null) cancelAnimationFrame(session.frame);
      session.stream?.getTracks().forEach((track) => track.stop());
      session = null;
    }
    if (video) video.srcObject = null;
    panel.hidden = true;
    toggle.setAttribute('aria-expanded', 'false');
    if (state.stopActiveCamera === stop) state.stopActiveCamera = null;
  };

  const showFailure = (text) => {
    stop();
    panel.hidden = false;
    message.textContent = text;
  };

  const found = (code) => {
    input.value = code;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    message.textContent = 'تم التقاط الرمز بنجاح.';
    stop();
    onCode?.(code);
    input.focus();
  };

  const start = async () => {
    state.stopActiveCamera?.();
    state.stopActiveCamera = stop;
    const Detector = window.BarcodeDetector;
    if (!navigator.mediaDevices?.getUserMedia || typeof Detector !== 'function') {
      panel.hidden = false;
      message.textContent = CAMERA_UNAVAILABLE;
      return;
    }
    const current = { stopped: false, stream: null, frame: null };
    session = current;
    panel.hidden = false;
    toggle.setAttribute('aria-expanded', 'true');
    message.textContent = 'جارٍ تشغيل الكاميرا...';
    try {
      const opened = await openCamera(Detector, current);
      if (!opened) return;
      current.stream = opened.stream;
      video.srcObject = opened.stream;
      await video.play();
      if (current.stopped) return;
      message.textContent = 'وجّه الكاميرا إلى QR أو الباركود.';
      detectCodes(current, video, opened.detector, found, (error) => showFailure(`تعذرت قراءة الرمز: ${errorText(error)}`));
    } catch (error) {
      if (current.stopped) return;
      showFailure(`تعذر تشغيل الكاميرا: ${errorText(error)}. يمكنك استخدام قارئ موصول أو الإدخال اليدوي.`);
    }
  };

  toggle.addEventListener('click', () => {
    if (session) stop();
    else start();
  });
  stopButton?.addEventListener('click', stop);
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    const code = input.value.trim();
    if (code) onCode?.(code);
  });
  return stop;
}
