# Lone surrogates written as escapes keep their code points.
a = '\ud800'
b = "\udfff"
pair = "\ud83d\ude00"
long = "\U0000d800 and \U0000dbff"
mixed = 'a\udc80b\u00e9'
f = f'\ud800{a}\udc00'
doc = """\ud800
next"""
