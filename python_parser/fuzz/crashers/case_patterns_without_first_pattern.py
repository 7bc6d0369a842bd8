match x:
 case | 1:
  pass
 case as y:
  pass
 case , 2:
  pass
