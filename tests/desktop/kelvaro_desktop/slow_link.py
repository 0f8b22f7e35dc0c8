"""A link with a round trip, as to a computer in another building or over a VPN: a TCP proxy on loopback that
holds every byte half the round trip in each direction, in order, before it passes it on to TARGET_PORT.
Run as a program: `slow_link.py TARGET_PORT ROUND_TRIP_SECONDS`; prints "listening on PORT" once it accepts
connections."""

import asyncio
import sys


async def carry(reader, writer, hold):
    """Bytes from READER to WRITER, each chunk HOLD seconds after it came; the end of stream passed on alike."""
    loop = asyncio.get_running_loop()
    chunks = asyncio.Queue()

    async def read():
        while True:
            data = await reader.read(65536)
            await chunks.put((loop.time() + hold, data))
            if not data:
                return

    async def write():
        while True:
            due, data = await chunks.get()
            await asyncio.sleep(max(0.0, due - loop.time()))
            if not data:
                writer.close()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(read(), write())
    except (ConnectionError, OSError):
        writer.close()


async def main(target_port, round_trip):
    hold = round_trip / 2

    async def accept(client_reader, client_writer):
        try:
            peer_reader, peer_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(carry(client_reader, peer_writer, hold), carry(peer_reader, client_writer, hold))

    server = await asyncio.start_server(accept, "127.0.0.1", 0)
    print(f"listening on {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), float(sys.argv[2])))
