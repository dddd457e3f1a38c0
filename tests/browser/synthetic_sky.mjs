// Synthetic skies for the page, for the browser tests and the page's measurements: the
// page is opened with ?debug=1 and this script installed before it loads.

// Runs in the page: window.synthSky(stars, satellites, step) makes a snapshot of
// that many stars and satellites at pseudo-random places (the same for the same
// counts), the satellites moved a little further at each step.
export function installSyntheticSky() {
  window.synthSky = (starCount, satelliteCount, step) => {
    let seed = 12345;
    const random = () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    // Magnitudes as in the real sky, where each magnitude fainter holds about three
    // times as many stars: the 2,000 brightest above the horizon reach magnitude 5.5.
    const stars = [];
    for (let i = 0; i < starCount; i++) {
      stars.push({
        hip: i + 1,
        name: i % 40 === 0 ? `Star ${i}` : null,
        mag: 5.5 + 2 * Math.log10((i + 1) / starCount),
        altitude_deg: Math.asin(random()) * (180 / Math.PI),
        azimuth_deg: random() * 360,
      });
    }
    const satellites = [];
    for (let i = 0; i < satelliteCount; i++) {
      const alt = random() * 85;
      satellites.push({
        name: `SAT ${String(i).padStart(3, '0')}`,
        altitude_deg: alt,
        azimuth_deg: (random() * 360 + step * 0.3) % 360,
      });
    }
    return {
      observer: { name: 'Synthetic sky', latitude_deg: 10.0, longitude_deg: 20.0, elevation_m: 0.0 },
      timestamp_utc: new Date(Date.UTC(2026, 7, 22, 1, 13, 0) + step * 3000).toISOString().replace('Z', '+00:00'),
      celestials: [
        { body: 'Sun', altitude_deg: -1.0, azimuth_deg: 290.0 },
        { body: 'Moon', altitude_deg: 40.0, azimuth_deg: 140.0 },
        { body: 'Venus', altitude_deg: 12.0, azimuth_deg: 280.0 },
        { body: 'Mars', altitude_deg: 30.0, azimuth_deg: 100.0 },
        { body: 'Jupiter', altitude_deg: 55.0, azimuth_deg: 200.0 },
        { body: 'Saturn', altitude_deg: 20.0, azimuth_deg: 160.0 },
      ],
      stars,
      satellites,
      tle_count: 16000,
    };
  };
}

// The page's JavaScript heap (after a garbage collection), DOM nodes and event
// listeners after 20 synthetic events of 2,000 stars and 300 satellites, and again
// after 200 more; each event arrives as the stream delivers it, a fresh text parsed
// into new objects, one a frame.
export async function heapAndDomOverEvents(context, page) {
  const cdp = await context.newCDPSession(page);
  const measure = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const dom = await cdp.send('Memory.getDOMCounters');
    return { heapUsed: heap.usedSize, nodes: dom.nodes, listeners: dom.jsEventListeners };
  };
  const feed = (from, count) => page.evaluate(async ({ from: first, count: n }) => {
    for (let i = first; i < first + n; i++) {
      window.kiosk.ingest(JSON.parse(JSON.stringify(window.synthSky(2000, 300, i))));
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    }
  }, { from, count });
  await feed(0, 20);
  const after20 = await measure();
  await feed(20, 200);
  const after220 = await measure();
  await cdp.detach();
  return { after20, after220 };
}
