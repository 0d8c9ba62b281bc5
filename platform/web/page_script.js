// The page's script: what the web backend (web_backend.cpp) and the page's files (web_files.cpp)
// ask of the browser, linked in with --js-library, so each function here is a C function the
// program calls (declared extern "C" there). The canvas, the sleeper's promise and its timer, the
// clipboard, the browser's storage, drops, the file chooser and the download buttons all live in
// this one file; Module.tesserae holds the page's state, so that the page's own script (and a
// test) can see when the program sleeps.
//
// web_sleep is the one function the program waits in: it is listed in ASYNCIFY_IMPORTS (the web
// target's link options), so that Asyncify puts the wasm stack aside while its promise waits.
mergeInto(LibraryManager.library, {
  // The page's side: the canvas's 2D context, the sleeper's promise and its timer.
  //
  // The context is desynchronized: its puts go to the compositor as frames of their own, without
  // the page's style, layout, paint and commit. Each cursor blink is one put of a few pixels, and
  // Chromium's whole frame pipeline around it cost about twice what the blink's own frame does.
  // The pixels the canvas holds and shows are the same.
  web_start_page: function() {
    const canvas = Module['canvas'] || document.getElementById('canvas');
    Module.tesserae = {
      canvas,
      context: canvas.getContext('2d', {alpha: false, desynchronized: true}),
      wake: null,
      timer: null,
      frames: 0,
      lastFrameAt: 0,
      sleeping: false,
      ended: null,
    };
  },

  // The room above the controls in device pixels, as width * 65536 + height.
  web_room: function() {
    const controls = document.getElementById('controls');
    const bar = controls ? controls.offsetHeight : 0;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.min(32767, Math.floor(window.innerWidth * ratio)));
    const height = Math.max(1, Math.min(32767, Math.floor((window.innerHeight - bar) * ratio)));
    return width * 65536 + height;
  },

  // Sizes the canvas to backing_width x backing_height pixels and shows it over width x height
  // device pixels, centred above the controls, the browser scaling it by nearest neighbour.
  web_size_canvas: function(backing_width, backing_height, width, height) {
    const t = Module.tesserae;
    const controls = document.getElementById('controls');
    const bar = controls ? controls.offsetHeight : 0;
    const ratio = window.devicePixelRatio || 1;
    const canvas = t.canvas;
    if (canvas.width !== backing_width || canvas.height !== backing_height) {
      canvas.width = backing_width;
      canvas.height = backing_height;
    }
    canvas.style.width = (width / ratio) + 'px';
    canvas.style.height = (height / ratio) + 'px';
    canvas.style.left = Math.max(0, (window.innerWidth - width / ratio) / 2) + 'px';
    canvas.style.top = Math.max(0, (window.innerHeight - bar - height / ratio) / 2) + 'px';
  },

  // The canvas's rectangle at x, y of width by height from RGBA bytes (the canvas's width a line).
  web_put_rect: function(rgba, canvas_width, x, y, width, height) {
    const t = Module.tesserae;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba + y * canvas_width * 4,
                                        height * canvas_width * 4);
    t.context.putImageData(new ImageData(bytes, canvas_width, height), 0, y, x, 0, width, height);
  },

  web_frame_shown: function() {
    const t = Module.tesserae;
    t.frames++;
    t.lastFrameAt = performance.now();
  },

  web_wake: function() {
    const t = Module.tesserae;
    if (t && t.wake) {
      const wake = t.wake;
      t.wake = null;
      if (t.timer !== null) clearTimeout(t.timer);
      t.timer = null;
      wake();
    }
  },

  // Resolves on web_wake or after timeout_ms (none when negative).
  web_sleep__deps: ['$Asyncify'],
  web_sleep: function(timeout_ms) {
    return Asyncify.handleAsync(async () => {
      await new Promise(resolve => {
        const t = Module.tesserae;
        t.sleeping = true;
        t.wake = () => { t.sleeping = false; resolve(); };
        t.timer = timeout_ms >= 0 ? setTimeout(() => {
          t.timer = null;
          t.wake = null;
          t.sleeping = false;
          resolve();
        }, timeout_ms) : null;
      });
    });
  },

  web_set_title: function(title) {
    document.title = UTF8ToString(title);
  },

  web_copy_text: function(utf8) {
    const text = UTF8ToString(utf8);
    const t = Module.tesserae;
    const refused = why => { if (t.say) t.say("the block is not on the clipboard: " + why); };
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(text).catch(error => refused(error.message));
    else
      refused("this page may not write it (it needs https or 127.0.0.1)");
  },

  web_ended: function(exit_code) {
    const t = Module.tesserae;
    t.ended = exit_code;
    const again = document.getElementById('start-again');
    if (again) {
      again.hidden = false;
      again.addEventListener('click', () => location.reload());
    }
  },

  // The size of the picture the browser's storage holds, or -1.
  web_stored_size: function() {
    try {
      const text = localStorage.getItem('tesserae.picture');
      return text === null ? -1 : atob(text).length;
    } catch (error) {
      console.warn("tesserae: the browser's storage cannot be read: " + error.message);
      return -1;
    }
  },

  web_stored_copy: function(to, size) {
    const bytes = atob(localStorage.getItem('tesserae.picture'));
    for (let i = 0; i < size; i++) HEAPU8[to + i] = bytes.charCodeAt(i);
  },

  // Into the browser's storage; a refusal is said on the bar.
  web_store: function(from, size) {
    const t = Module.tesserae;
    let text = "";
    for (let at = 0; at < size; at += 0x8000)
      text += String.fromCharCode.apply(null, HEAPU8.subarray(from + at, from + Math.min(size, at + 0x8000)));
    try {
      localStorage.setItem('tesserae.picture', btoa(text));
    } catch (error) {
      t.say("the browser's storage did not take the picture: " + error.message);
      return;
    }
    t.kept++;
  },

  // Drops, the file chooser, the download buttons and the page going away. These call into the
  // program through its exported functions while it sleeps between its steps (Asyncify has put its
  // stack aside), so they never run in the middle of a command.
  web_start_files: function() {
    const t = Module.tesserae;
    t.added = 0;
    t.kept = 0;
    const status = document.getElementById('status');
    t.say = text => {
      if (status) status.textContent = text;
      console.log('tesserae: ' + text);
    };
    const upper = name => name.replace(/[a-z]/g, c => c.toUpperCase());
    const mostBytes = 16 * 1024 * 1024;

    // A file's bytes into the program's folder, under its own name (the program checks the name).
    const add = async file => {
      if (file.size > mostBytes) {
        t.say(file.name + ' not added: over 16 MiB');
        return;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      const nameBytes = lengthBytesUTF8(file.name);
      const buffer = _tesserae_file_buffer(nameBytes, bytes.length);
      if (!buffer) {
        t.say(file.name + ' not added: no memory for it');
        return;
      }
      stringToUTF8(file.name, buffer, nameBytes + 1);
      HEAPU8.set(bytes, buffer + nameBytes + 1);
      const error = _tesserae_add_file(nameBytes, bytes.length);
      if (error) {
        t.say(file.name + ' not added: ' + UTF8ToString(error));
        return;
      }
      t.added++;
      t.say('added ' + upper(file.name) + ' (Alt-L lists it)');
    };
    const addAll = async files => {
      for (const file of files) await add(file);
    };

    window.addEventListener('dragover', event => event.preventDefault());
    window.addEventListener('drop', event => {
      event.preventDefault();
      if (event.dataTransfer && event.dataTransfer.files) addAll(Array.from(event.dataTransfer.files));
    });
    const input = document.getElementById('file-input');
    const chooser = document.getElementById('add-files');
    if (input && chooser) {
      chooser.addEventListener('click', () => { chooser.blur(); input.click(); });
      input.addEventListener('change', () => {
        addAll(Array.from(input.files)).then(() => { input.value = ""; });
      });
    }

    const save = (bytes, name, type) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type}));
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    };
    const formats = {ans: 0, bin: 1, xb: 2};
    for (const ext of Object.keys(formats)) {
      const format = formats[ext];
      const button = document.getElementById('download-' + ext);
      if (!button) continue;
      button.addEventListener('click', () => {
        button.blur();
        const size = _tesserae_export(format);
        if (size < 0) {
          t.say('the picture does not fit a .' + ext);
          return;
        }
        const data = _tesserae_export_data();
        save(HEAPU8.slice(data, data + size), 'picture.' + ext, 'application/octet-stream');
      });
    }
    const png = document.getElementById('download-png');
    if (png) {
      png.addEventListener('click', () => {
        png.blur();
        const lines = _tesserae_export_image();
        const data = _tesserae_export_data();
        const image = new ImageData(new Uint8ClampedArray(HEAPU8.slice(data, data + lines * 720 * 4).buffer), 720, lines);
        const canvas = document.createElement('canvas');
        canvas.width = 720;
        canvas.height = lines;
        canvas.getContext('2d').putImageData(image, 0, 0);
        canvas.toBlob(blob => save(blob, 'picture.png', 'image/png'), 'image/png');
      });
    }

    // A tab closed, reloaded or sent to the background keeps what is not kept yet.
    const keepNow = () => { if (t.ended === null) _tesserae_keep_now(); };
    window.addEventListener('pagehide', keepNow);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') keepNow();
    });
  },
});
