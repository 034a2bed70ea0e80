// Page-to-program functions over the web channel. They exist from the start
// of the document, so the page script finds them; calls made before the
// channel is up wait in a queue and go out in order once it is.
(function () {
  "use strict";
  const names = ["goSave", "goSaveAs", "goSetModified", "goClose", "goOpenFile", "goFileOpened"];
  let host = null;
  let queue = [];
  names.forEach(function (name) {
    window[name] = function () {
      const args = Array.prototype.slice.call(arguments);
      if (host) {
        host[name].apply(host, args);
      } else {
        queue.push([name, args]);
      }
    };
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.quillpad;
    const waiting = queue;
    queue = null;
    waiting.forEach(function (call) {
      host[call[0]].apply(host, call[1]);
    });
  });
})();
