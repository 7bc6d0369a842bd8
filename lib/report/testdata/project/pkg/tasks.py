def count():
    return 1


async def fetch(key: str):
    return key
