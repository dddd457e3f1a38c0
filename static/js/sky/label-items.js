// Labels as pictures placed on a canvas: each placed by a LabelPlacer beside its
// marker, drawn from its picture (see PictureCache.label) at whole device pixels.
// An item is { kind, image, key, box }: a picture, the box it covers in device
// pixels, and a key that is equal for two items exactly when they draw the same
// pixels.

// A function that places a label beside a marker of radius r at (x, y) when there
// is room, notes it in `drawn` ({ text, px, x, y, w, h } in CSS pixels) and returns
// it as an item to draw (null: no room). A label placed further out than beside its
// marker carries a leader ({ x, y, r, to }: the marker and the label's box in CSS
// pixels), a line that ties it to its marker.
export function labelWriter({ layout, pictures, placer, drawn, haloColor }) {
  return (text, x, y, r, font, color, persist = false) => {
    const w = pictures.textWidth(text, font);
    const h = font.px * 1.15;
    const at = placer.place(x, y, r, w, h, persist);
    if (!at) return null;
    const placed = { text, px: font.px, x: at.x, y: at.y, w, h };
    drawn.push(placed);
    const image = pictures.label(text, font, color, haloColor);
    // The text starts at the box's left edge, its baseline where the font's
    // ascent and descent sit centred in the box.
    const bx = Math.round(at.x * layout.dpr) - image.originX;
    const by = Math.round((at.y + image.baseline) * layout.dpr) - image.originY;
    return {
      kind: 'label', image: image.canvas, key: `label ${image.key} ${bx} ${by}`, label: placed, picture: image,
      box: { x: bx, y: by, w: image.canvas.width, h: image.canvas.height },
      leader: at.far ? { x, y, r, color, to: { x: at.x, y: at.y, w, h } } : null,
    };
  };
}

// Draws items in order, each a picture copied at whole device pixels, with the
// given opacity.
export function drawItems(ctx, items, alpha = 1) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = alpha;
  for (const item of items) ctx.drawImage(item.image, item.box.x, item.box.y);
  ctx.globalAlpha = 1;
}

// Draws the leaders of items placed away from their markers: a thin line from the
// marker's edge to the nearest point of the label's box, in the label's colour.
export function drawLeaders(ctx, items, layout) {
  ctx.setTransform(layout.dpr, 0, 0, layout.dpr, 0, 0);
  ctx.lineWidth = Math.max(1, layout.unit * 0.8);
  ctx.globalAlpha = 0.8;
  for (const { leader } of items) {
    if (!leader) continue;
    const { x, y, r, to } = leader;
    const nx = Math.min(Math.max(x, to.x), to.x + to.w);
    const ny = Math.min(Math.max(y, to.y), to.y + to.h);
    const d = Math.hypot(nx - x, ny - y);
    if (d <= r + 2) continue;
    ctx.strokeStyle = leader.color;
    ctx.beginPath();
    ctx.moveTo(x + ((nx - x) * (r + 1)) / d, y + ((ny - y) * (r + 1)) / d);
    ctx.lineTo(nx, ny);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
}
