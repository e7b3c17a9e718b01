// Reading a chosen file for the bridge.

const FILE_UNREADABLE = 'تعذّرت قراءة الملف المختار.';

export function readFileBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === 'string' ? reader.result : '';
      const comma = text.indexOf(',');
      resolve(comma < 0 ? '' : text.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(FILE_UNREADABLE));
    reader.onabort = () => reject(new Error(FILE_UNREADABLE));
    try {
      reader.readAsDataURL(file);
    } catch {
      reject(new Error(FILE_UNREADABLE));
    }
  });
}
