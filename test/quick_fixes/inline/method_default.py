#@ action: Inline call to `greet`
def greet(name: str, punct: str = '!') -> str:
    return name + punct
y = «greet»('hi')
# === after
def greet(name: str, punct: str = '!') -> str:
    return name + punct
y = ('hi' + '!')
