"""Headless Chromium loads the agent's test page, asks for the status over
"/SLXAccessTest.js" and sends a profiled JPEG as chunks 1, 2, 0. Prints one
JSON object: the messages the page received and the reply image's size.

  review_browser.py PORT JPEG_FILE [REPLY_PNG]

With REPLY_PNG, the PNG of the image reply is written there.
"""
import base64
import json
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

port, jpeg = int(sys.argv[1]), sys.argv[2]
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for a in ["--headless=new", "--ignore-certificate-errors", "--no-sandbox", "--disable-dev-shm-usage",
          "--disable-gpu"]:
    options.add_argument(a)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    # A guard against a hang: a browser on a loaded machine starts slowly.
    driver.set_script_timeout(240)
    driver.get(f"https://localhost:{port}/index.html")
    data_url = "data:image/jpeg;base64," + base64.b64encode(open(jpeg, "rb").read()).decode()
    result = driver.execute_async_script("""
        var dataUrl = arguments[0], done = arguments[arguments.length - 1];
        var messages = [];
        var socket = SLXAccess.open(function (m) {
          messages.push(m);
          if (m.request === "GetCalibrationStatus" && messages.length === 1)
            SLXAccess.sendImage(dataUrl, 5, 9, 3, [1, 2, 0]);
          if (m.sequence === 5 && m.request === "ResendImageData") done({messages: messages, width: 0});
          if (m.sequence === 5 && m.request === "SendImageData") {
            var img = document.getElementById("reply");
            img.onload = function () { done({messages: messages, width: img.naturalWidth}); };
            img.onerror = function () { done({messages: messages, width: -1}); };
            img.src = m.data.replace(/\\r\\n/g, "");
          }
        });
    """, data_url)
    for m in result["messages"]:
        if len(sys.argv) > 3 and m.get("request") == "SendImageData" and "data" in m:
            text = m["data"].split(",", 1)[-1].replace("\r\n", "")
            with open(sys.argv[3], "wb") as f:
                f.write(base64.b64decode(text))
        if "data" in m:
            m["data"] = m["data"][:64]
    print(json.dumps({"url": driver.execute_script("return SLXAccess.url;"), **result}), flush=True)
finally:
    driver.quit()
