// Review socket test: asks the agent for the calibration status and has an
// image converted. The agent writes the socket's address below.
var SLXAccess = (function () {
  var url = "%%WEBSOCKET_URL%%";
  var socket = null;
  var listeners = [];
  function open(onMessage) {
    socket = new WebSocket(url);
    socket.onopen = function () {
      socket.send(JSON.stringify({ request: "CreateSocket", pageTitle: document.title }));
      socket.send(JSON.stringify({ request: "GetCalibrationStatus" }));
    };
    socket.onmessage = function (event) {
      var message = JSON.parse(event.data);
      if (onMessage) onMessage(message);
      listeners.forEach(function (l) { l(message); });
    };
    return socket;
  }
  // Sends a data URL as chunks in the given order (chunk 0 carries the end).
  function sendImage(dataUrl, sequence, viewId, chunkCount, order) {
    var comma = dataUrl.indexOf("base64,") + 7;
    var prefix = dataUrl.substring(0, comma), text = dataUrl.substring(comma);
    var size = Math.ceil(text.length / chunkCount), pieces = {};
    for (var i = 0; i < chunkCount; ++i) {
      var piece = text.substring(i * size, (i + 1) * size);
      pieces[i === chunkCount - 1 ? 0 : i + 1] = piece;
    }
    socket.send(JSON.stringify({ request: "SendImageInfo", viewId: viewId, sequence: sequence,
      totalNumber: chunkCount, imagePos: { x: 0, y: 0, width: 1, height: 1 } }));
    order.forEach(function (id) {
      socket.send(JSON.stringify({ request: "SendImageData", sequence: sequence, sendId: id,
        data: (id === 1 || chunkCount === 1 ? prefix : "") + pieces[id] }));
    });
  }
  return { url: url, open: open, sendImage: sendImage, listeners: listeners };
})();
