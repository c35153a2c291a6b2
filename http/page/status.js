// The station's status page: asks /api/status every second, and with it every sensor's
// points after the last one the page has (?after=N), and draws them without reloading; the
// whole curves come once from /api/recent. Cards go by the sensors' names. Every text from
// the station goes in as text, never as markup.
'use strict';

(() => {
  const REFRESH_MS = 1000;
  const SPAN_MS = 10 * 60 * 1000;
  const KINDS = ['x', 'y', 'tilt', 'stale'];
  // A kept curve past this many points is thinned to half, each run's extremes kept.
  const KEPT_POINTS = 1200;
  const cards = new Map();  // sensor name -> card elements

  const $ = (id) => document.getElementById(id);

  async function getJson(url) {
    const reply = await fetch(url, { cache: 'no-store' });
    if (!reply.ok) throw new Error(`${url}: ${reply.status}`);
    return reply.json();
  }

  function angle(value) {
    return (value < 0 ? '−' : '') + Math.abs(value).toFixed(2);
  }

  function age(seconds, hasFrame) {
    if (!hasFrame) return 'no frame yet';
    if (seconds < 10) return `${seconds.toFixed(1)} s ago`;
    if (seconds < 120) return `${Math.round(seconds)} s ago`;
    if (seconds < 7200) return `${Math.round(seconds / 60)} min ago`;
    return `${Math.round(seconds / 3600)} h ago`;
  }

  function chip(text, kind) {
    const item = document.createElement('li');
    item.className = `chip ${kind}`;
    item.textContent = text;
    return item;
  }

  function showLinks(status) {
    const links = $('links');
    const items = [];
    for (const line of status.lines) {
      const port = line.port ? ` ${line.port}` : '';
      items.push(chip(`${line.line}${port}: ${line.state || (line.up ? 'open' : 'closed')}`,
                      line.up ? 'ok' : 'bad'));
    }
    const mqtt = status.mqtt;
    if (mqtt.enabled) {
      const word = mqtt.connected ? 'connected' : 'not connected';
      const state = mqtt.state && mqtt.state !== word ? ` (${mqtt.state})` : '';
      items.push(chip(`MQTT ${word}${state} · ${mqtt.queued} queued · ${mqtt.dropped} dropped`,
                      mqtt.connected ? 'ok' : 'bad'));
    } else {
      items.push(chip('MQTT off', 'off'));
    }
    if (status.record.enabled) {
      items.push(chip(`record ${status.record.rows_written} rows` +
                      (status.record.rows_failed ? `, ${status.record.rows_failed} failed` : ''),
                      status.record.rows_failed ? 'bad' : 'ok'));
    }
    links.replaceChildren(...items);
  }

  function makeCard(sensor) {
    const node = $('card').content.firstElementChild.cloneNode(true);
    node.dataset.index = sensor.index;
    node.dataset.sensor = sensor.sensor;
    node.dataset.address = sensor.address;
    const card = {
      node,
      name: node.querySelector('.name'),
      where: node.querySelector('.where'),
      x: node.querySelector('.x'),
      y: node.querySelector('.y'),
      age: node.querySelector('.age'),
      rate: node.querySelector('.rate'),
      counts: node.querySelector('.counts'),
      alarms: node.querySelector('.alarms'),
      canvas: node.querySelector('.curve'),
      curve: null,  // {t, x, y, n}; n[i] is null for a point thinned
    };
    $('sensors').append(node);
    return card;
  }

  function showSensor(sensor) {
    let card = cards.get(sensor.sensor);
    if (!card) {
      card = makeCard(sensor);
      cards.set(sensor.sensor, card);
    }
    card.name.textContent = sensor.sensor;
    card.where.textContent = `${sensor.line} · address ${sensor.address}`;
    card.x.textContent = sensor.last ? angle(sensor.last.x) : '–';
    card.y.textContent = sensor.last ? angle(sensor.last.y) : '–';
    card.sensor = sensor;
    card.fetchedAt = performance.now();
    card.age.title = sensor.last ? sensor.last.t : '';
    card.rate.textContent = `${sensor.rate.toFixed(1)} frames/s`;
    const polls = sensor.kind === 'bus'
      ? ` · ${sensor.polls_unanswered} of ${sensor.polls_sent} polls unanswered` : '';
    card.counts.textContent = `${sensor.frames_accepted} frames · ${sensor.check_failures} bad${polls}`;

    const raised = [];
    const chips = [];
    for (const kind of KINDS) {
      if (!(kind in sensor.alarms)) continue;
      if (sensor.alarms[kind]) raised.push(kind);
      const on = sensor.alarms[kind];
      const text = kind === 'stale' ? (on ? 'no data' : 'data ok')
                                    : `${kind} ${on ? 'over limit' : 'ok'}`;
      chips.push(chip(text, on ? 'bad' : 'off'));
    }
    card.alarms.replaceChildren(...chips);
    card.node.classList.toggle('alarm', raised.length > 0);
    card.node.dataset.alarms = raised.join(' ');
    showAge(card);
  }

  // Between two answers the age goes on by the page's own clock, so a sensor that falls
  // silent turns grey when its limit passes, not at the next answer.
  function showAge(card) {
    const sensor = card.sensor;
    const ageS = sensor.age_s + (performance.now() - card.fetchedAt) / 1000;
    card.age.textContent = age(ageS, sensor.last !== null);
    card.node.classList.toggle('stale', sensor.stale || ageS > sensor.stale_limit_s);
  }

  function drawCurve(card, nowMs) {
    const canvas = card.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    const curve = card.curve;
    if (!curve || curve.t.length === 0) return;

    let low = Infinity;
    let high = -Infinity;
    for (const axis of [curve.x, curve.y]) {
      for (const v of axis) {
        if (v < low) low = v;
        if (v > high) high = v;
      }
    }
    if (high - low < 0.02) {
      const middle = (high + low) / 2;
      low = middle - 0.01;
      high = middle + 0.01;
    }
    const pad = 4 * ratio;
    const from = nowMs - SPAN_MS;
    const px = (t) => ((t - from) / SPAN_MS) * width;
    const py = (v) => pad + (1 - (v - low) / (high - low)) * (height - 2 * pad);
    const style = getComputedStyle(document.documentElement);

    g.lineWidth = 1.5 * ratio;
    g.lineJoin = 'round';
    for (const [axis, colour] of [[curve.x, '--x'], [curve.y, '--y']]) {
      g.strokeStyle = style.getPropertyValue(colour).trim();
      g.beginPath();
      for (let i = 0; i < axis.length; ++i) {
        const x = px(curve.t[i]);
        const y = py(axis[i]);
        if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
      }
      g.stroke();
    }
    // The span's extremes, on a light ground so the curve does not hide them.
    g.font = `${11 * ratio}px system-ui, sans-serif`;
    const label = (text, y, baseline) => {
      const w = g.measureText(text).width + 4 * ratio;
      const h = 13 * ratio;
      g.fillStyle = 'rgba(255, 255, 255, 0.8)';
      g.fillRect(1 * ratio, baseline === 'top' ? y : y - h, w, h);
      g.fillStyle = style.getPropertyValue('--muted').trim();
      g.textBaseline = baseline;
      g.fillText(text, 3 * ratio, y + (baseline === 'top' ? ratio : -ratio));
    };
    label(`${angle(high)}°`, 1 * ratio, 'top');
    label(`${angle(low)}°`, height - 1 * ratio, 'bottom');
  }

  // Each run's lowest and highest of each axis, in the order they came, at the run's first
  // and last time, as the station thins; a point so made has no n of its own.
  function thin(curve) {
    const runs = Math.floor(KEPT_POINTS / 4);
    const size = curve.t.length;
    const out = { t: [], x: [], y: [], n: [] };
    const inOrder = (axis, from, to) => {
      let low = from;
      let high = from;
      for (let i = from; i < to; ++i) {
        if (axis[i] < axis[low]) low = i;
        if (axis[i] > axis[high]) high = i;
      }
      return low <= high ? [axis[low], axis[high]] : [axis[high], axis[low]];
    };
    for (let run = 0; run < runs; ++run) {
      const from = Math.floor(run * size / runs);
      const to = Math.floor((run + 1) * size / runs);
      const [x0, x1] = inOrder(curve.x, from, to);
      const [y0, y1] = inOrder(curve.y, from, to);
      out.t.push(curve.t[from], curve.t[to - 1]);
      out.x.push(x0, x1);
      out.y.push(y0, y1);
      out.n.push(null, null);
    }
    Object.assign(curve, out);
  }

  function keepSpan(curve, nowMs) {
    let first = 0;
    while (first < curve.t.length && curve.t[first] <= nowMs - SPAN_MS) ++first;
    if (first > 0) {
      for (const axis of ['t', 'x', 'y', 'n']) curve[axis].splice(0, first);
    }
    if (curve.t.length > KEPT_POINTS) thin(curve);
  }

  // Every sensor's whole curve once (thinned by the station), then each second's
  // /api/status?after=N brings every point after the last one the page has. A sensor's points
  // go to the card of its name; a new run starts afresh.
  let kept = null;  // {run, lastN}

  function takeCurves(reply, fresh, nowMs) {
    for (const part of reply.sensors) {
      const card = cards.get(part.sensor);
      if (!card) continue;
      if (fresh || !card.curve) card.curve = { t: [], x: [], y: [], n: [] };
      const curve = card.curve;
      curve.t.push(...part.t);
      curve.x.push(...part.x);
      curve.y.push(...part.y);
      curve.n.push(...(part.n || part.t.map(() => null)));
      keepSpan(curve, nowMs);
      card.node.curve = curve;  // for a look from the browser's console or a test
    }
    kept = { run: reply.run, lastN: reply.last_n };
  }

  async function refreshCurves(status) {
    const nowMs = Date.parse(status.now);
    try {
      if (kept && status.recent && status.recent.run === kept.run) {
        takeCurves(status.recent, false, nowMs);
      } else {
        takeCurves(await getJson('/api/recent'), true, nowMs);
      }
    } catch (error) {
      kept = null;  // the whole curves again at the next answer
    }
    for (const card of cards.values()) drawCurve(card, nowMs);
  }

  function showLost(text) {
    const banner = $('banner');
    banner.textContent = text;
    banner.hidden = false;
    for (const card of cards.values()) card.node.classList.add('stale');
  }

  let lost = false;

  async function tick() {
    const began = performance.now();
    try {
      const status = await getJson(kept ? `/api/status?after=${kept.lastN}` : '/api/status');
      $('banner').hidden = true;
      lost = false;
      $('station').textContent = status.station || 'Varendal station';
      document.title = `${status.station || 'Varendal'} · status`;
      $('run').textContent = `run ${status.run}` + (status.started ? ` · since ${status.started}` : '');
      showLinks(status);
      for (const sensor of status.sensors) showSensor(sensor);
      $('updated').textContent = `Updated ${status.now}`;
      await refreshCurves(status);
    } catch (error) {
      lost = true;
      showLost(`The station does not answer (${error.message}); trying again every second.`);
    } finally {
      setTimeout(tick, Math.max(0, REFRESH_MS - (performance.now() - began)));
    }
  }

  tick();
  setInterval(() => {
    if (lost) return;
    for (const card of cards.values()) showAge(card);
  }, 250);
})();
