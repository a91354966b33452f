// Test socket: prints the greeting of the agent's test WebSocket.
var testSocket = new WebSocket("%%WEBSOCKET_URL%%");
testSocket.onmessage = function (event) { console.log(event.data); };
