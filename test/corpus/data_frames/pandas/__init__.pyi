from pandas.core.frame import DataFrame as DataFrame
