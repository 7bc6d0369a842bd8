def handle() -> None:
    try:
        pass
    except* ValueError:
        pass
