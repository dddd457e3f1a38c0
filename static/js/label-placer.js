// Keeps canvas labels from overlapping: each label tries a few spots around its
// marker and is dropped when every spot is taken. Labels placed first win, so
// callers place the most important ones first. Labels keep SPACING CSS pixels
// from each other and from what is blocked, so that no two touch.

const SPACING = 2;

export class LabelPlacer {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.taken = [];
  }

  // Reserves an area that labels must avoid (for example a large symbol).
  block(x, y, w, h) {
    this.taken.push({ x, y, w, h });
  }

  // Returns the top-left corner of a free w×h box next to a marker of radius r at
  // (x, y), and whether it is off to a corner or further out (far: the caller then
  // ties it to its marker with a line), or null when there is none. With
  // `persist`, for the few names that must be shown (the Sun, Moon and planets,
  // where to look), more spots are tried.
  place(x, y, r, w, h, persist = false) {
    const gap = r + 3;
    const spots = [
      [x + gap, y - h / 2], // right
      [x - gap - w, y - h / 2], // left
      [x - w / 2, y - gap - h], // above
      [x - w / 2, y + gap], // below
    ];
    let nearSpots = spots.length;
    if (persist) {
      // Beside the marker but raised or lowered by half a line, then the corners
      // around it, then spots twice as far out.
      spots.push([x + gap, y - h], [x + gap, y], [x - gap - w, y - h], [x - gap - w, y]);
      nearSpots = spots.length;
      spots.push([x + gap, y - gap - h], [x - gap - w, y - gap - h], [x + gap, y + gap], [x - gap - w, y + gap]);
      const g = 2 * gap + h;
      spots.push([x + g, y - g - h], [x - g - w, y - g - h], [x + g, y + g], [x - g - w, y + g]);
      spots.push([x + 2 * gap + h, y - h / 2], [x - 2 * gap - h - w, y - h / 2], [x - w / 2, y - 2 * gap - 2 * h], [x - w / 2, y + 2 * gap + h]);
    }
    for (const [i, [sx, sy]] of spots.entries()) {
      if (sx < 0 || sy < 0 || sx + w > this.width || sy + h > this.height) continue;
      const s = SPACING;
      if (this.taken.some((t) => sx < t.x + t.w + s && t.x < sx + w + s && sy < t.y + t.h + s && t.y < sy + h + s)) continue;
      this.taken.push({ x: sx, y: sy, w, h });
      return { x: sx, y: sy, far: i >= nearSpots };
    }
    return null;
  }
}
