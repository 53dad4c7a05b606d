// A picture for the assistant: scaled so its longer side is at most 1,568
// pixels (never enlarged), flattened on white and sent as JPEG.

export const IMAGE_MAX_BYTES = 20_971_520;
export const IMAGE_MAX_SIDE = 1568;

export interface PreparedImage {
  media_type: 'image/jpeg';
  data: string;
  preview: string;
}

export function scaledSize(width: number, height: number): [number, number] {
  const scale = Math.min(1, IMAGE_MAX_SIDE / Math.max(width, height, 1));
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

export function acceptableImage(file: { type: string; size: number }): boolean {
  return file.type.startsWith('image/') && file.size <= IMAGE_MAX_BYTES;
}

function decode(file: Blob): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      resolve(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('not a picture'));
    };
    img.src = url;
  });
}

/** Null when the file is no usable picture. */
export async function prepareImage(file: File): Promise<PreparedImage | null> {
  if (!acceptableImage(file)) return null;
  try {
    const img = await decode(file);
    const [w, h] = scaledSize(img.naturalWidth, img.naturalHeight);
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, w, h);
    ctx.drawImage(img, 0, 0, w, h);
    const url = canvas.toDataURL('image/jpeg', 0.82);
    const comma = url.indexOf(',');
    if (!url.startsWith('data:image/jpeg') || comma < 0) return null;
    return { media_type: 'image/jpeg', data: url.slice(comma + 1), preview: url };
  } catch {
    return null;
  }
}
