#!/usr/bin/env python3
"""A Home Assistant-like consumer: reads the discovery configs and the sensors' state topics of
one station from a broker, until each named state topic has brought COUNT messages, then prints
what it saw as one JSON object and exits. Says "subscribed" on stderr once it listens."""
import json
import sys
import time

import paho.mqtt.client as mqtt


def main():
    port, station, count, deadline_s = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    wanted = sys.argv[5:]
    configs = {}
    states = {topic: [] for topic in wanted}
    pending = {"subscriptions": 2}

    def on_connect(client, userdata, flags, rc):
        client.subscribe("homeassistant/#", qos=1)
        client.subscribe("varendal/%s/+/state" % station, qos=1)

    def on_subscribe(client, userdata, mid, granted_qos):
        pending["subscriptions"] -= 1
        if pending["subscriptions"] == 0:
            print("subscribed", file=sys.stderr, flush=True)

    def on_message(client, userdata, message):
        payload = message.payload.decode("utf-8")
        if message.topic.startswith("homeassistant/"):
            configs.setdefault(message.topic, []).append(payload)
        elif message.topic in states:
            states[message.topic].append({"at": time.monotonic(), "payload": payload,
                                          "retained": bool(message.retain)})

    client = mqtt.Client(client_id="ha-consumer-%d" % port)
    client.on_connect = on_connect
    client.on_subscribe = on_subscribe
    client.on_message = on_message
    client.connect("127.0.0.1", port)
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        client.loop(timeout=0.1)
        if all(len(seen) >= count for seen in states.values()):
            break
    client.disconnect()
    print(json.dumps({"configs": configs, "states": states}))


if __name__ == "__main__":
    main()
