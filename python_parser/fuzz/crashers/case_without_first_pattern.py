match x:
 case ,