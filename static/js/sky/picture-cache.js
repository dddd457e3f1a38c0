// Pictures drawn once and copied many times: labels with their halo, and sprites
// (satellite markers, star discs). Copying pixels costs far less than drawing
// outlined text or filling round paths again. Everything is kept for one pixel
// ratio: reset() empties the cache when the size of the chart changes.

// Label pictures kept: a screenful of labels with room to spare.
const MAX_LABEL_IMAGES = 160;
const MAX_SPRITES = 64;
const MAX_TEXT_WIDTHS = 2000;

export class PictureCache {
  constructor() {
    this.dpr = 1;
    this.labels = new Map();
    this.sprites = new Map();
    this.widths = new Map();
    this.labelCount = 0;
    this.measureCtx = document.createElement('canvas').getContext('2d');
  }

  reset(dpr) {
    this.dpr = dpr;
    this.labels.clear();
    this.sprites.clear();
    this.widths.clear();
  }

  // The advance width of a text in a font ({ css }), in CSS pixels.
  textWidth(text, font) {
    const key = `${font.css}\u0000${text}`;
    let w = this.widths.get(key);
    if (w === undefined) {
      const ctx = this.measureCtx;
      ctx.font = font.css;
      w = ctx.measureText(text).width;
      if (this.widths.size > MAX_TEXT_WIDTHS) this.widths.clear();
      this.widths.set(key, w);
    }
    return w;
  }

  // A label with its halo drawn into a small canvas of its own: { canvas, originX,
  // originY, baseline, key, text, font, halo }, origin being where in it the start
  // of the text's baseline is (device pixels), baseline how far below the top of
  // a label's box (font.px * 1.15 high) the baseline goes, in CSS pixels: the
  // font's ascent and descent centred in the box. Measured and drawn on the same
  // (alphabetic) baseline: the box measured is then the box the drawn glyphs fill,
  // from the top of the capitals to the descenders.
  label(text, font, color, haloColor) {
    const key = `${font.css}\u0000${color}\u0000${haloColor}\u0000${text}`;
    let image = this.labels.get(key);
    if (image) {
      // Most recently used last, so that the oldest go first when the cache is full.
      this.labels.delete(key);
      this.labels.set(key, image);
      return image;
    }
    const measure = this.measureCtx;
    measure.font = font.css;
    measure.textBaseline = 'alphabetic';
    const m = measure.measureText(text);
    const halo = Math.max(2, font.px * 0.25);
    const pad = halo / 2 + 1;
    const { dpr } = this;
    const originX = Math.ceil((m.actualBoundingBoxLeft + pad) * dpr);
    const originY = Math.ceil((m.actualBoundingBoxAscent + pad) * dpr);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, originX + Math.ceil((m.actualBoundingBoxRight + pad) * dpr));
    canvas.height = Math.max(1, originY + Math.ceil((m.actualBoundingBoxDescent + pad) * dpr));
    const ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, originX, originY);
    ctx.font = font.css;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.lineJoin = 'round';
    ctx.lineWidth = halo;
    ctx.strokeStyle = haloColor;
    ctx.strokeText(text, 0, 0);
    ctx.fillStyle = color;
    ctx.fillText(text, 0, 0);
    const baseline = (font.px * 1.15 + m.fontBoundingBoxAscent - m.fontBoundingBoxDescent) / 2;
    image = { canvas, originX, originY, baseline, key: this.labelCount++, text, font, halo };
    if (this.labels.size >= MAX_LABEL_IMAGES) this.labels.delete(this.labels.keys().next().value);
    this.labels.set(key, image);
    return image;
  }

  // The label pictures held, oldest first.
  labelPictures() {
    return [...this.labels.values()];
  }

  // A small picture drawn once by draw(ctx, centre) around the corner of pixels
  // (centre, centre) of its own canvas, reaching at most reachDevice device pixels
  // from there; kept by key: { canvas, centre }.
  sprite(key, reachDevice, draw) {
    let sprite = this.sprites.get(key);
    if (sprite) return sprite;
    const centre = Math.ceil(reachDevice) + 1;
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 2 * centre;
    draw(canvas.getContext('2d'), centre);
    sprite = { canvas, centre };
    if (this.sprites.size > MAX_SPRITES) this.sprites.clear();
    this.sprites.set(key, sprite);
    return sprite;
  }
}
